// The station rules the loft editor applies live with the loft element.

export * from '../structures/loft-stations';
